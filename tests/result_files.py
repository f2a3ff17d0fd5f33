"""The names of ZWIL's result files, in the order the program creates them,
for every Python test (end-to-end and terminal).

They are the rows of the program's table of result files
(output/output_files.cpp); the unit tests read that table itself.
"""

# Every build writes these: CP850, CR LF.
RESULT_FILES = ("REPORT.TXT", "ATT_ALL.BAT", "ATT_DUP.BAT", "DEL_ALL.BAT",
                "DEL_DUP.BAT")
# Written beside the five by the Linux build only, after them: UTF-8, LF.
SCRIPT_FILES = ("DEL_ALL.SH", "DEL_DUP.SH", "LINK_DUP.SH", "CLONE_DUP.SH")
# Written by every build, last in the table (though made before the scan):
# one UTF-8 JSON document.
JSON_FILES = ("REPORT.JSON",)
