#pragma once
#include "session/state.h"
