/*
 * Sends a ping over HTTP with libcurl and tries again, after a pause, when a try fails. Each try
 * uses a request handle of its own and reports by an optional text, where nothing means success,
 * so the retry loop only has to keep the latest failure.
 */
#include "service/ping_sender.h"

#include <curl/curl.h>

#include <memory>
#include <thread>

namespace remote_backup {
namespace {

// Without a callback libcurl would write the answer to standard output. Returning less than the
// full byte count would make it abort the transfer.
size_t discard_answer(char*, size_t size, size_t count, void*) {
  return size * count;
}

// One try: nothing when the server took the ping, else why not.
std::optional<std::string> try_ping(const std::string& url, const std::optional<std::string>& body,
                                    std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> request(curl_easy_init(), &curl_easy_cleanup);
  if (!request) return "libcurl n'a pas pu préparer la requête";
  CURL* handle = request.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // No signal for name lookups' timeouts: this process's signals are the run's.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_answer);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "remote-backup");
  if (body) {
    // Setting these fields turns the request into a POST. libcurl keeps the pointer without
    // copying, so `body` must live until curl_easy_perform returns.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  const CURLcode result = curl_easy_perform(handle);
  // curl_easy_strerror's words name no host or path, unlike its error buffer.
  if (result != CURLE_OK) return curl_easy_strerror(result);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // A transfer that completes is CURLE_OK even for a 404, hence this check. Redirects are not
  // followed, so a 301 counts as a failure too.
  if (status < 200 || status > 299) return "réponse HTTP " + std::to_string(status);
  return std::nullopt;
}

}  // namespace

void prepare_pings() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

std::optional<std::string> send_ping(const std::string& url, const std::optional<std::string>& body,
                                     const PingPolicy& policy) {
  std::optional<std::string> failure;
  for (int attempt = 1; attempt <= policy.tries; ++attempt) {
    failure = try_ping(url, body, policy.request_limit);
    if (!failure) return std::nullopt;
    // No pause after the last try: with the default policy, three timeouts take about 3 × 10 s + 2
    // × 1 s = 32 s.
    if (attempt < policy.tries) std::this_thread::sleep_for(policy.pause_between_tries);
  }
  return failure;
}

}  // namespace remote_backup
