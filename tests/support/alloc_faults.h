// Allocation failures on demand, for the libraries that allocate with the
// non-throwing array form of new (they must report the failure and go on).
// Using this file replaces that form of new in the test program: it behaves
// as usual until a failure is asked for.
#pragma once

namespace tarlok_test {

// Makes the n-th allocation of the non-throwing array form from now on fail
// (1: the next one); 0 makes none fail.
void FailNothrowArrayAllocation(int n);

}  // namespace tarlok_test
