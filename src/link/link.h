#pragma once
#include "session/link.h"
