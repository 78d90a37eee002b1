/*
 * Blocks three stop signals in the calling thread's mask, which threads it creates later inherit.
 */
#include "host/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace ombrelle::platform {

void keepStopSignalsOut() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace ombrelle::platform
