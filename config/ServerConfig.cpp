#include "config/ServerConfig.h"
