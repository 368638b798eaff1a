#pragma once
// A fresh database for dispatcher tests in a private working directory.
#include "db/seed_db_fixture.h"

namespace kelvarin::testing {
using DispatchDbTest = SeedDbTest;
}  // namespace kelvarin::testing
