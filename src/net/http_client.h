#pragma once

namespace velquist {

// Initialises libcurl once; call at start-up, before any other thread exists.
void http_global_init();

}  // namespace velquist
