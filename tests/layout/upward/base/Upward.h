#pragma once

#include "app/FormConsole.h"
