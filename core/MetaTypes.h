#pragma once

// Registers every record that crosses threads under the name that slots and
// signals spell it with. Idempotent and thread-safe; call before first use.
void registerRelayerMetaTypes();
