/*  Ends the unit "Attribute Read": closes the session its initialize.js
    opened, once the session services exist. */
addLog("Would close the unit's session");
