/*  Ends the unit "Attribute Read": closes the session initialize.js opened. */
if (readSession !== null)
    closeSession(readSession);
if (readChannel !== null)
    readChannel.disconnect();
