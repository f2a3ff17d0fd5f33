// The table of result file × member role → line. A column per result file,
// a row per role; the rows come in the order in which a name takes its role.
#include "output/member_lines.h"

#include <cstring>
#include <iterator>

namespace {

using L = MemberLine;

struct Column {
    const char* file;
    MemberLine lines[memberRoleCount];  // in the order of MemberRole
    // After the group, each name of an original of the role Original, and
    // of the role ProtectedOriginal.
    MemberLine afterOriginal;
    MemberLine afterProtectedOriginal;
};

// Unsafe, ProtectedOriginal, ProtectedFurtherName, Protected, EmptyOriginal,
// Original, FurtherName, Empty, Longer, Duplicate.
//
// A protected file is never hidden, deleted or linked; the original of a
// protected file stays the reference of its group in the scripts, and
// where DEL_ALL.SH would delete it, its names are kept as protected after
// the group. An empty file frees nothing and its name is often its
// meaning: no delete file deletes one. A member found with /l that is
// longer than its original holds bytes the original lacks: only the _ALL
// files delete it.
constexpr Column table[] = {
    {"REPORT.TXT", {L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine,
                    L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine}, L::NoLine, L::NoLine},
    {"ATT_ALL.BAT", {L::Remark, L::Remark, L::Remark, L::Remark, L::Hide, L::Hide, L::Hide, L::Hide, L::Hide,
                     L::Hide}, L::NoLine, L::NoLine},
    {"ATT_DUP.BAT", {L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Hide,
                     L::Hide, L::Hide}, L::NoLine, L::NoLine},
    {"DEL_ALL.BAT", {L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Delete, L::Delete, L::Remark,
                     L::Delete, L::Delete}, L::NoLine, L::NoLine},
    {"DEL_DUP.BAT", {L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark,
                     L::Remark, L::Delete}, L::NoLine, L::NoLine},
    {"DEL_ALL.SH", {L::NotApplicable, L::ScriptOriginal, L::NoLine, L::ScriptProtected, L::ScriptKeep,
                    L::ScriptOriginal, L::NoLine, L::ScriptKeep, L::ScriptDeleteLonger, L::ScriptDelete},
     L::ScriptDeleteOriginal, L::ScriptProtected},
    {"DEL_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptProtected, L::ScriptKeep,
                    L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptDelete},
     L::NoLine, L::NoLine},
    {"LINK_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptProtected, L::ScriptKeep,
                     L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptLink},
     L::NoLine, L::NoLine},
    {"CLONE_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptProtected, L::ScriptKeep,
                      L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptShare},
     L::NoLine, L::NoLine},
};

const char* const roleNames[memberRoleCount] = {
    "unsicherer Name", "gesch\x81tztes Original", "weiterer Name, gesch\x81tzt", "gesch\x81tzt",
    "leeres Original",  "Original", "weiterer Name", "leer", "l\x84nger", "Dublette"};

const char* lineName(MemberLine line) {
    switch (line) {
        case L::ReportLine: return "Zeile";
        case L::Hide: return "attrib +h";
        case L::Delete: return "del";
        case L::Remark: return "rem";
        case L::ScriptOriginal: return "original";
        case L::ScriptDelete: return "loesche";
        case L::ScriptDeleteLonger: return "loesche_laengere";
        case L::ScriptKeep: return "behalte";
        case L::ScriptProtected: return "geschuetzt";
        case L::ScriptDeleteOriginal: return "loesche_original";
        case L::ScriptLink: return "verlinke";
        case L::ScriptShare: return "teile";
        case L::NoLine: return "-";
        case L::NotApplicable: return "(entf\x84llt)";
    }
    return "?";
}

}  // namespace

MemberRole memberRole(const MemberFacts& f, bool batchFile) {
    if (batchFile && f.unsafe) return MemberRole::Unsafe;
    if (f.isProtected) {
        if (!f.original) return MemberRole::Protected;
        return f.furtherName ? MemberRole::ProtectedFurtherName : MemberRole::ProtectedOriginal;
    }
    if (f.original) {
        if (f.empty) return MemberRole::EmptyOriginal;
        return f.furtherName ? MemberRole::FurtherName : MemberRole::Original;
    }
    if (f.empty) return MemberRole::Empty;
    return f.longer ? MemberRole::Longer : MemberRole::Duplicate;
}

int memberLineColumn(const char* resultFile) {
    for (int column = 0; column < static_cast<int>(std::size(table)); ++column)
        if (std::strcmp(table[column].file, resultFile) == 0) return column;
    return -1;
}

MemberLine memberLine(int column, MemberRole role) {
    if (column < 0) return L::NotApplicable;
    return table[column].lines[static_cast<int>(role)];
}

namespace {

MemberLine afterGroup(const Column& column, MemberRole originalRole) {
    switch (originalRole) {
        case MemberRole::Original: return column.afterOriginal;
        case MemberRole::ProtectedOriginal: return column.afterProtectedOriginal;
        default: return L::NoLine;
    }
}

}  // namespace

MemberLine lineAfterGroup(int column, MemberRole originalRole) {
    if (column < 0) return L::NoLine;
    return afterGroup(table[column], originalRole);
}

std::string memberLineTable() {
    std::string text;
    for (int role = 0; role < memberRoleCount; ++role) {
        text += roleNames[role];
        for (const Column& column : table) {
            text += " | ";
            text += column.file;
            text += ": ";
            text += lineName(column.lines[role]);
        }
        text += '\n';
    }
    for (MemberRole role : {MemberRole::ProtectedOriginal, MemberRole::Original}) {
        text += roleNames[static_cast<int>(role)];
        text += ", nach der Gruppe";
        for (const Column& column : table) {
            text += " | ";
            text += column.file;
            text += ": ";
            text += lineName(afterGroup(column, role));
        }
        text += '\n';
    }
    return text;
}
