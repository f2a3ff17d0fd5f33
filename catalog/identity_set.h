// Sets of file identities met during the scan, so that no directory is walked
// twice and no file with several names is catalogued twice; each identity
// carries a number (for a file of several names: its entry).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

class IdentitySet {
public:
    // Adds the identity with its value; false when it was there already.
    bool insert(const platform::FileIdentity& identity, int32_t value = 0);
    // The value of an identity in the set; nullptr when it is not there. Valid
    // up to the next insert.
    int32_t* find(const platform::FileIdentity& identity);
    // Takes the identity out again (a directory entered ahead of a wait for
    // a key is entered anew after it).
    void erase(const platform::FileIdentity& identity);
    void clear();

private:
    void grow();
    std::vector<platform::FileIdentity> slots_;
    std::vector<bool> used_;
    std::vector<int32_t> values_;
    std::size_t count_ = 0;
};
