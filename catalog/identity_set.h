// Sets of file identities met during the scan, so that no directory is walked
// twice and no file with several names is catalogued twice.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

class IdentitySet {
public:
    // Adds the identity; false when it was there already.
    bool insert(const platform::FileIdentity& identity);
    // Takes the identity out again (a directory entered ahead of a wait for
    // a key is entered anew after it).
    void erase(const platform::FileIdentity& identity);
    void clear();

private:
    void grow();
    std::vector<platform::FileIdentity> slots_;
    std::vector<bool> used_;
    std::size_t count_ = 0;
};
