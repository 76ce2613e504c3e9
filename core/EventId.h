#pragma once

#include <QtGlobal>

// Takes the next delivery-tracking id from the process-wide counter. The first
// id is 1; ids are unique for the life of the process and never 0.
quint64 takeEventId();

// How many ids have been taken so far in this process.
quint64 issuedEventIds();
