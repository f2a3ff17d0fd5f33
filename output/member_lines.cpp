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
};

// Unsafe, ProtectedOriginal, Protected, EmptyOriginal, Original,
// FurtherName, Empty, Longer, Duplicate.
//
// A protected file is never hidden, deleted or linked; the original of a
// protected file stays the reference of its group in the scripts. An empty
// file frees nothing and its name is often its meaning: no delete file
// deletes one. A member found with /l that is longer than its original
// holds bytes the original lacks: only the _ALL files delete it.
constexpr Column table[] = {
    {"REPORT.TXT", {L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine, L::ReportLine,
                    L::ReportLine, L::ReportLine, L::ReportLine}},
    {"ATT_ALL.BAT", {L::Remark, L::Remark, L::Remark, L::Hide, L::Hide, L::Hide, L::Hide, L::Hide, L::Hide}},
    {"ATT_DUP.BAT", {L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Hide, L::Hide, L::Hide}},
    {"DEL_ALL.BAT",
     {L::Remark, L::Remark, L::Remark, L::Remark, L::Delete, L::Delete, L::Remark, L::Delete, L::Delete}},
    {"DEL_DUP.BAT",
     {L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Remark, L::Delete}},
    {"DEL_ALL.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptOriginal, L::NoLine,
                    L::ScriptKeep, L::ScriptDeleteLonger, L::ScriptDelete}},
    {"DEL_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptOriginal,
                    L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptDelete}},
    {"LINK_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptOriginal,
                     L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptLink}},
    {"CLONE_DUP.SH", {L::NotApplicable, L::ScriptOriginal, L::ScriptKeep, L::ScriptKeep, L::ScriptOriginal,
                      L::ScriptKeep, L::ScriptKeep, L::ScriptKeep, L::ScriptShare}},
};

const char* const roleNames[memberRoleCount] = {"unsicherer Name", "gesch\x81tztes Original", "gesch\x81tzt",
                                                "leeres Original",  "Original",             "weiterer Name",
                                                "leer",             "l\x84nger",            "Dublette"};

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
    if (f.isProtected) return f.original && !f.furtherName ? MemberRole::ProtectedOriginal : MemberRole::Protected;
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

bool originalDeletedAfterGroup(MemberRole originalRole) { return originalRole == MemberRole::Original; }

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
    return text;
}
