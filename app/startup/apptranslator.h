#ifndef APPTRANSLATOR_H
#define APPTRANSLATOR_H

#include <QTranslator>

// The application's one translator: start-up loads "uakelvo_en" into it, the
// language menu reloads it with another language.
extern QTranslator g_myappTranslator;

#endif // APPTRANSLATOR_H
