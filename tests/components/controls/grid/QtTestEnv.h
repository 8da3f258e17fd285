#pragma once
// The Qt application of the grid tests: the shared one of every Qt test
// program (tests/support/QtTestApp.h).
#include "tests/support/QtTestApp.h"
