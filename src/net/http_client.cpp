#include "net/http_client.h"

#include <curl/curl.h>

namespace velquist {

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

}  // namespace velquist
