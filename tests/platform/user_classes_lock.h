#pragma once
// Windows only: the tests that register the job file type share the user's classes of one
// registry, and ctest runs test binaries side by side: each such test holds this lock throughout.
#include <windows.h>

namespace molk::testing {

class UserClassesLock {
  public:
    UserClassesLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\molk-tests-user-classes")) {
        if (mutex_ != nullptr) WaitForSingleObject(mutex_, 120000);
    }
    ~UserClassesLock() {
        if (mutex_ != nullptr) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    UserClassesLock(const UserClassesLock&) = delete;
    UserClassesLock& operator=(const UserClassesLock&) = delete;

  private:
    HANDLE mutex_;
};

}  // namespace molk::testing
