// The table of long forms (text/long_forms.h): the stretches in blocks that
// never move, and an index of them by content for the main thread.
#include "text/long_forms.h"

#include <memory>
#include <unordered_map>

namespace {

constexpr uint32_t stretchesPerBlock = 4096;
constexpr uint32_t maxBlocks = 512;  // 2,097,152 stretches: the 21 bits of a reference
constexpr uint32_t maxStretches = stretchesPerBlock * maxBlocks;

std::unique_ptr<std::string[]> blocks[maxBlocks];
uint32_t stretchCount = 0;
std::unordered_map<std::string, uint32_t> numberOf;

std::string referenceTo(uint32_t number) {
    std::string reference(1, static_cast<char>(longFormMark));
    for (int shift = 14; shift >= 0; shift -= 7)
        reference += static_cast<char>(0x80 | ((number >> shift) & 0x7F));
    return reference;
}

// The number a reference at form[at] names; false where the bytes there are
// no whole reference.
bool numberAt(std::string_view form, std::size_t at, uint32_t& number) {
    if (at + longFormReferenceLength > form.size()) return false;
    number = 0;
    for (std::size_t k = 1; k < longFormReferenceLength; ++k) {
        const uint8_t b = static_cast<uint8_t>(form[at + k]);
        if (b < 0x80) return false;
        number = (number << 7) | (b & 0x7Fu);
    }
    // Only the main thread counts the stretches; a reference in a path
    // names one that is there.
    return number < maxStretches && blocks[number / stretchesPerBlock] != nullptr;
}

}  // namespace

void resetLongForms() {
    for (auto& block : blocks) block.reset();
    stretchCount = 0;
    numberOf.clear();
}

std::string longFormReference(std::string_view stretch) {
    auto found = numberOf.find(std::string(stretch));
    if (found != numberOf.end()) return referenceTo(found->second);
    if (stretchCount == maxStretches) return std::string();
    const uint32_t number = stretchCount;
    std::unique_ptr<std::string[]>& block = blocks[number / stretchesPerBlock];
    if (!block) block.reset(new std::string[stretchesPerBlock]);
    block[number % stretchesPerBlock] = std::string(stretch);
    numberOf.emplace(std::string(stretch), number);
    stretchCount = number + 1;
    return referenceTo(number);
}

bool hasLongFormReference(std::string_view form) {
    return form.find(static_cast<char>(longFormMark)) != std::string_view::npos;
}

std::string expandedLongForms(std::string_view form) {
    if (!hasLongFormReference(form)) return std::string(form);
    std::string whole;
    for (std::size_t i = 0; i < form.size();) {
        uint32_t number = 0;
        if (static_cast<uint8_t>(form[i]) == longFormMark && numberAt(form, i, number)) {
            whole += expandedLongForms(blocks[number / stretchesPerBlock][number % stretchesPerBlock]);
            i += longFormReferenceLength;
            continue;
        }
        whole += form[i++];
    }
    return whole;
}
