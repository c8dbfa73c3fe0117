#pragma once
#include "session/serial_transport.h"
