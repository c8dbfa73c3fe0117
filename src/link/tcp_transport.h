#pragma once
#include "session/tcp_transport.h"
