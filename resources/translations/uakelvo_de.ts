<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>&amp;New Project...</source>
        <translation>&amp;New Project...</translation>
    </message>
    <message>
        <source>Create a new project</source>
        <translation>Create a new project</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>&amp;Open Project...</source>
        <translation>&amp;Open Project...</translation>
    </message>
    <message>
        <source>Open an existing project</source>
        <translation>Open an existing project</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>Save current script</source>
        <translation>Save current script</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation>&amp;Import...</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Export...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>国語</source>
        <translation>国語</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>About Qt</source>
        <translation>About Qt</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Contents</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>Ctrl+Y</source>
        <translation>Ctrl+Y</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Cu&amp;t</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <translation>Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>Ctrl+V</source>
        <translation>Ctrl+V</translation>
    </message>
    <message>
        <source>Plugins</source>
        <translation>Plugins</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>Start current script</source>
        <translation>Start current script</translation>
    </message>
    <message>
        <source>Ctrl+F5</source>
        <translation>Ctrl+F5</translation>
    </message>
    <message>
        <source>Stop run</source>
        <translation>Stop run</translation>
    </message>
    <message>
        <source>Shift+F5</source>
        <translation>Shift+F5</translation>
    </message>
    <message>
        <source>Save trace as...</source>
        <translation>Save trace as...</translation>
    </message>
    <message>
        <source>Clear trace</source>
        <translation>Clear trace</translation>
    </message>
    <message>
        <source>Trace settings</source>
        <translation>Trace settings</translation>
    </message>
    <message>
        <source>Start Debug Run</source>
        <translation>Start Debug Run</translation>
    </message>
    <message>
        <source>Run to first error</source>
        <translation>Run to first error</translation>
    </message>
    <message>
        <source>Run selected scripts until an error occurs</source>
        <translation>Run selected scripts until an error occurs</translation>
    </message>
    <message>
        <source>Settings ...</source>
        <translation>Settings ...</translation>
    </message>
    <message>
        <source>Project Settings</source>
        <translation>Project Settings</translation>
    </message>
    <message>
        <source>New Folder...</source>
        <translation>New Folder...</translation>
    </message>
    <message>
        <source>New Script...</source>
        <translation>New Script...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Add Script ...</source>
        <translation>Add Script ...</translation>
    </message>
    <message>
        <source>Add Conformance Unit ...</source>
        <translation>Add Conformance Unit ...</translation>
    </message>
    <message>
        <source>Add Conformance Unit</source>
        <translation>Add Conformance Unit</translation>
    </message>
    <message>
        <source>Start current script in debugger</source>
        <translation>Start current script in debugger</translation>
    </message>
    <message>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <source>Existing Script...</source>
        <translation>Existing Script...</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>Save All</translation>
    </message>
    <message>
        <source>Save all open scripts and all changes in the project</source>
        <translation>Save all open scripts and all changes in the project</translation>
    </message>
    <message>
        <source>Clear results</source>
        <translation>Clear results</translation>
    </message>
    <message>
        <source>Edit Properties...</source>
        <translation>Edit Properties...</translation>
    </message>
    <message>
        <source>Edit Properties</source>
        <translation>Edit Properties</translation>
    </message>
    <message>
        <source>Clear client trace</source>
        <translation>Clear client trace</translation>
    </message>
    <message>
        <source>Save client trace as...</source>
        <translation>Save client trace as...</translation>
    </message>
    <message>
        <source>Save client trace as</source>
        <translation>Save client trace as</translation>
    </message>
    <message>
        <source>Switch auto scroll</source>
        <translation>Switch auto scroll</translation>
    </message>
    <message>
        <source>Collapse all</source>
        <translation>Collapse all</translation>
    </message>
    <message>
        <source>Collapses all expanded items</source>
        <translation>Collapses all expanded items</translation>
    </message>
    <message>
        <source>Expand all</source>
        <translation>Expand all</translation>
    </message>
    <message>
        <source>Expands all expandable items</source>
        <translation>Expands all expandable items</translation>
    </message>
    <message>
        <source>Change filter settings</source>
        <translation>Change filter settings</translation>
    </message>
    <message>
        <source>Record Client Trace</source>
        <translation>Record Client Trace</translation>
    </message>
    <message>
        <source>Pause Recording</source>
        <translation>Pause Recording</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>Import existing...</source>
        <translation>Import existing...</translation>
    </message>
    <message>
        <source>Export script...</source>
        <translation>Export script...</translation>
    </message>
    <message>
        <source>Sort testcases</source>
        <translation>Sort testcases</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Find text  in current script</source>
        <translation>Find text  in current script</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>Find Next</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>Jump to next match </source>
        <translation>Jump to next match </translation>
    </message>
    <message>
        <source>F3</source>
        <translation>F3</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>Sort children alphabetically</source>
        <translation>Sort children alphabetically</translation>
    </message>
    <message>
        <source>Save Selection State...</source>
        <translation>Save Selection State...</translation>
    </message>
    <message>
        <source>Save the selection state for all test cases.</source>
        <translation>Save the selection state for all test cases.</translation>
    </message>
    <message>
        <source>Load Selection State...</source>
        <translation>Load Selection State...</translation>
    </message>
    <message>
        <source>Load the selection state for all test cases.</source>
        <translation>Load the selection state for all test cases.</translation>
    </message>
    <message>
        <source>Delete Conformance Unit with all children.</source>
        <translation>Delete Conformance Unit with all children.</translation>
    </message>
    <message>
        <source>Import Conformance Group...</source>
        <translation>Import Conformance Group...</translation>
    </message>
    <message>
        <source>Import Conformance Group from backup file.</source>
        <translation>Import Conformance Group from backup file.</translation>
    </message>
    <message>
        <source>Export Conformance Group...</source>
        <translation>Export Conformance Group...</translation>
    </message>
    <message>
        <source>Export Conformance Group to backup file.</source>
        <translation>Export Conformance Group to backup file.</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Recent Projects</source>
        <translation>Recent Projects</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Test Run</source>
        <translation>Test Run</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>UA Kelvo</source>
        <translation>UA Kelvo</translation>
    </message>
</context>
<context>
    <name>QvoEntryLimitDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Function</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Paranoid</source>
        <translation>Paranoid</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>The desired trace level.</source>
        <translation>The desired trace level.</translation>
    </message>
    <message>
        <source>Trace Level: </source>
        <translation>Trace Level: </translation>
    </message>
</context>
<context>
    <name>QvoLogModel</name>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Paranoid</source>
        <translation>Paranoid</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Function</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>QvoLogModel: Could not open %1 to save trace.</source>
        <translation>QvoLogModel: Could not open %1 to save trace.</translation>
    </message>
    <message>
        <source>QvoLogModel: Could not write %1 to save trace.</source>
        <translation>QvoLogModel: Could not write %1 to save trace.</translation>
    </message>
    <message>
        <source>Timestamp</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>QvoMainWindow</name>
    <message>
        <source>Unknown Error Code 0x%1</source>
        <translation>Unknown Error Code 0x%1</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>Save trace as...</source>
        <translation>Save trace as...</translation>
    </message>
    <message>
        <source>Log files (*.log)</source>
        <translation>Log files (*.log)</translation>
    </message>
    <message>
        <source>Trace Settings</source>
        <translation>Trace Settings</translation>
    </message>
    <message>
        <source>Max. Trace Entries: </source>
        <translation>Max. Trace Entries: </translation>
    </message>
    <message>
        <source>Maximum number of trace entries to keep.
Value between 1 and 1&apos;000&apos;000.</source>
        <translation>Maximum number of trace entries to keep.
Value between 1 and 1&apos;000&apos;000.</translation>
    </message>
    <message>
        <source>Conformance Units</source>
        <translation>Conformance Units</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>Library</translation>
    </message>
    <message>
        <source>Profiles</source>
        <translation>Profiles</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Client Trace</source>
        <translation>Client Trace</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Trace</translation>
    </message>
    <message>
        <source>Script Output</source>
        <translation>Script Output</translation>
    </message>
    <message>
        <source>Objects</source>
        <translation>Objects</translation>
    </message>
    <message>
        <source>Objects Properties</source>
        <translation>Objects Properties</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>not available yet</source>
        <translation>not available yet</translation>
    </message>
</context>
<context>
    <name>QvoOutputWidget</name>
    <message>
        <source>Output Settings</source>
        <translation>Output Settings</translation>
    </message>
    <message>
        <source>Max. Output Entries: </source>
        <translation>Max. Output Entries: </translation>
    </message>
    <message>
        <source>Maximum number of output entries to keep.
Value between 1 and 1&apos;000&apos;000.</source>
        <translation>Maximum number of output entries to keep.
Value between 1 and 1&apos;000&apos;000.</translation>
    </message>
</context>
</TS>
