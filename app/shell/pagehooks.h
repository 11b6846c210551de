// Start-up wiring of the page kinds: the output's design filling and copying for group, pack and
// composite pages, the reader of a layout's nested pages, and the program options that pack and
// group pages read, kept current when the options change.
#pragma once

class EventSource;

// events: where OptionsChange is fired (the application); may be null.
void InstallPageHooks(EventSource* events);
// Hands the current options on to the page kinds.
void ApplyPageOptions();
