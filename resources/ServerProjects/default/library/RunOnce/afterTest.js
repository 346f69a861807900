/*  Runs once after the selected test cases of a run, also after a stop. */
addLog("Test run against " + readSetting("/Server Test/Server URL") + " has ended");
