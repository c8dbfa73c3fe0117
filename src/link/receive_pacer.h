#pragma once
#include "session/receive_pacer.h"
