#pragma once
// The capabilities command's topics: their records and fixed tables (capabilities/records.hpp),
// their building from the program's own tables (capabilities/topics.hpp) and their text and
// JSON forms (capabilities/render.hpp).

#include "capabilities/records.hpp"
#include "capabilities/render.hpp"
#include "capabilities/topics.hpp"
