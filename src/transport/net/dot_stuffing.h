#pragma once
// The dot-stuffed form lives with the mail store's base routines.
#include "core/base/dot_stuffing.h"
