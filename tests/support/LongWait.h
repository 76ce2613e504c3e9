#pragma once

// How long a test waits for something that must happen. Generous, because the
// machine running the tests may be loaded; a passing test never waits it out.
constexpr int longWait = 20000;
