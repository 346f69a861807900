/*  Runs once after the selected test cases of a run, also after a stop:
    no hook of the run outlives it. */
clearAllHooks();
