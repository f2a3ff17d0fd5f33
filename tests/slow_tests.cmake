# Read by ctest after the tests gtest_discover_tests found: the slow ones of
# the in-memory and reader tests get a cost, so that ctest -j starts them
# first (beside the Wine and terminal modules) instead of last, where they
# would be the tail of the run. ctest's own timings of earlier runs in the
# build folder take over once it has them.
set_tests_properties(
    LiveTree.EveryPollGivesWhatOneReaderGives
    LiveTree.ManyBlocksOfOnePairGiveWhatOneReaderGives
    PROPERTIES COST 80)
set_tests_properties(
    ReadAhead.ReadsNobodyTakesAreDroppedAtTheirRunsEnd
    GroupedComparison.GeneratedShapes
    PROPERTIES COST 20)
