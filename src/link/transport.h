#pragma once
#include "session/transport.h"
