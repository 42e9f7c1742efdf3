#pragma once
// Start of the host: the configuration and the embedded front-end are built on
// a start-up thread with an 8 MiB stack, then the application runs.

namespace ambrel {

inline constexpr const char* kStartupThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr const char* kConfigurationFailed = "failed to build the host configuration";
inline constexpr int kConfigurationFailedExitCode = 101;

// Builds and runs the application; answers the exit code.
int run();
int hostMain();
int processEntry(int argc, char** argv);

}  // namespace ambrel
