/*
 * Defines one global translator, which stays empty until a language is loaded.
 */
#include "apptranslator.h"

QTranslator g_myappTranslator;
