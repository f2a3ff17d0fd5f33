// Two names of one file. The scan catalogues every identity once and keeps
// a hard link beside its file's entry, but a file can still be met under
// two identities: an overlay mount shows the files of its lower directory
// under a device of its own (with xino, under other inode numbers too), and
// a FUSE mirror or a network file system may show a directory of this
// machine with other inode numbers and change times. Such names agree byte
// for byte, yet the file is no duplicate of itself: a batch file that
// deleted one name would delete the only copy, and a group that listed both
// would count one file twice.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "catalog/file_table.h"
#include "platform/platform.h"

// Whether two open files that agree byte for byte are one file under two
// names: one identity; or, where one of them lies on a file system that can
// show a file of another (onOverlay: an overlay, FUSE or a network file
// system), one size and one last write to the nanosecond. Inode numbers and
// change times are not compared there: xino and mirrors give others.
// Elsewhere two identities are two files, whatever their times: a cloned
// disk image or a snapshot shows every copy with the inode and times of the
// file it was copied from.
bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b);

// The members of the group of one turn, an object the turn holds. The turn
// of an original compares it with every later file, and a file that is a
// name of the original is no member; nameOfMember makes the same test
// against every member taken so far. Names of one file have one size and
// one time, so they stand together in catalogue order, and only the members
// of the size and time at hand are kept. A member can be a name of another
// only through a file system that shows files of another, so the members
// are kept in two sets: those on such a file system by their size and last
// write, every other by its identity.
class TurnMembers {
public:
    // The file at index, identical to the turn's original and no name of
    // it: true when it is a name of a member taken already (it is then no
    // member, and owner is that member's index); otherwise it is kept as a
    // member.
    bool nameOfMember(int32_t index, const platform::OpenFileFacts& facts, int32_t& owner);
    // The file at index is a name of the turn's original by its size and
    // time (one of them on such a file system): where a member taken
    // already shows its inode number too (an overlay without xino shows the
    // lower file's), it is that member's name, and owner becomes that
    // member's index. A view that matches a file and its copy kept to the
    // nanosecond is then a name of the one it shows.
    void preferMemberOfSameInode(int32_t index, const platform::OpenFileFacts& facts, int32_t& owner) const;

private:
    struct Member {
        platform::OpenFileFacts facts;
        int32_t index;  // in the table
    };
    using Members = std::unordered_multimap<uint64_t, Member>;
    static bool nameIn(const Members& members, uint64_t key, const platform::OpenFileFacts& facts,
                       int32_t& owner);
    void clear();

    Members shown_;   // members on a file system that can show another's files, by stamp
    Members others_;  // every other member, by stamp; identities below
    Members byIdentity_;
    int64_t blockSize_ = -1;  // the size and time of the members kept
    int32_t blockTime_ = 0;
};
