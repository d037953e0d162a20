/*
 * Builds the production HttpClient, a new CurlClient on each call.
 */
#include "http/http_client.h"

#include "http/curl_client.h"

namespace kivo {

std::unique_ptr<HttpClient> makeHttpClient() {
    return std::make_unique<CurlClient>();
}

}  // namespace kivo
