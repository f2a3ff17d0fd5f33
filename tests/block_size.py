"""The comparison's block, taken from the program's own definition
(compare/read_types.h), for the Python tests whose files are sized by it."""

import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "compare", "read_types.h")


def _block_size():
    with open(_HEADER, encoding="ascii") as f:
        found = re.search(r"constexpr int32_t compareBlockSize = (\d+);", f.read())
    if found is None:
        raise RuntimeError("compareBlockSize not found in " + _HEADER)
    return int(found.group(1))


# No read takes more than this of a file at once.
COMPARE_BLOCK = _block_size()
