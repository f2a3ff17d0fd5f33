// Open addressing with linear probing; the table doubles at half load, so an
// insert costs no allocation but at the rare doubling.
#include "catalog/identity_set.h"

namespace {

std::size_t hashOf(const platform::FileIdentity& id) {
    uint64_t h = id.index * 0x9E3779B97F4A7C15ull ^ (id.volume + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

}  // namespace

bool IdentitySet::insert(const platform::FileIdentity& identity, int32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(identity) & mask;; i = (i + 1) & mask) {
        if (!used_[i]) {
            used_[i] = true;
            slots_[i] = identity;
            values_[i] = value;
            ++count_;
            return true;
        }
        if (slots_[i] == identity) return false;
    }
}

int32_t* IdentitySet::find(const platform::FileIdentity& identity) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(identity) & mask; used_[i]; i = (i + 1) & mask)
        if (slots_[i] == identity) return &values_[i];
    return nullptr;
}

// Backward-shift deletion: each later member of the cluster moves into the
// hole if its home position does not lie between the hole and itself, so no
// search stops early at the hole.
void IdentitySet::erase(const platform::FileIdentity& identity) {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = hashOf(identity) & mask;
    while (used_[hole] && !(slots_[hole] == identity)) hole = (hole + 1) & mask;
    if (!used_[hole]) return;
    used_[hole] = false;
    --count_;
    for (std::size_t i = (hole + 1) & mask; used_[i]; i = (i + 1) & mask) {
        const std::size_t home = hashOf(slots_[i]) & mask;
        if (((i - home) & mask) < ((i - hole) & mask)) continue;
        slots_[hole] = slots_[i];
        values_[hole] = values_[i];
        used_[hole] = true;
        used_[i] = false;
        hole = i;
    }
}

void IdentitySet::grow() {
    std::vector<platform::FileIdentity> oldSlots;
    std::vector<bool> oldUsed;
    std::vector<int32_t> oldValues;
    oldSlots.swap(slots_);
    oldUsed.swap(used_);
    oldValues.swap(values_);
    std::size_t capacity = oldSlots.empty() ? 64 : oldSlots.size() * 2;
    slots_.assign(capacity, platform::FileIdentity());
    used_.assign(capacity, false);
    values_.assign(capacity, 0);
    count_ = 0;
    for (std::size_t i = 0; i < oldSlots.size(); ++i)
        if (oldUsed[i]) insert(oldSlots[i], oldValues[i]);
}

void IdentitySet::clear() {
    slots_.clear();
    used_.clear();
    values_.clear();
    count_ = 0;
}
