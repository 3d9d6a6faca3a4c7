# Names the programs themselves fix and share between processes, and the tests
# that take them. ctest runs every test as a process of its own, side by side;
# the tests that take one of these names never run at the same time.

# The reclaim lock: every runtime start takes it for a moment, and one test
# holds it through a whole start to see the bounded wait. A start beside that
# test would wait for it, and a test waiting on its own start with a bound
# could run out of time.
farview_test_lock(ZUR_Named_Mutex PATTERNS
  "^RuntimeStartStopTest\\."
  "^RuntimeLiveTest\\."
  "^RuntimeMessagesTest\\."
  "^FrameSessionTest\\.")
