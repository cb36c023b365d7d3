/*
 * Builds the error document shown in place of a page that could not load. The failure's reason
 * chooses two fixed phrasings: the title and heading, and a one-sentence explanation. These are
 * joined with the escaped address and a retry button into one inline HTML string. on_failed_page
 * always returns that string.
 */
#include "page_policy/failed_page.hpp"

#include "base/html_text.hpp"

namespace kiv {
namespace {

struct PageWords {
    const char* title;  // the document's, which the tab then shows
    const char* heading;
};

// Only ProcessEnded gets the "interrupted" wording; every network, certificate or other reason
// shares the "unavailable" wording.
PageWords page_words(host::PageFailureReason reason) {
    if (reason == host::PageFailureReason::ProcessEnded)
        return {"Página interrompida", "A página parou de funcionar"};
    return {"Página indisponível", "Não foi possível abrir a página"};
}

}  // namespace

std::string_view failure_reason_text(host::PageFailureReason reason) {
    switch (reason) {
        case host::PageFailureReason::ConnectionRefused:
            return "O servidor recusou a conexão.";
        case host::PageFailureReason::HostNotFound:
            return "O nome do servidor não foi encontrado.";
        case host::PageFailureReason::TimedOut:
            return "O servidor não respondeu a tempo.";
        case host::PageFailureReason::CertificateNotTrusted:
            return "O certificado de segurança do servidor não é confiável.";
        case host::PageFailureReason::ProcessEnded:
            return "O processo desta página terminou e ela não pôde ser mostrada de novo.";
        case host::PageFailureReason::Other:
            break;
    }
    // Other, and any value outside the listed cases, leaves the switch and gets this general
    // sentence.
    return "Ocorreu uma falha ao carregar a página.";
}

// The title, heading and reason sentence are fixed constants from this file, so the address is the
// only part passed through escape_html.
std::string failed_page_html(const host::PageFailure& failure) {
    const PageWords words = page_words(failure.reason);
    // The page stands under the failed address, so a reload loads that address again; a link to
    // it would only scroll when the address carries a fragment.
    return std::string(R"html(<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>)html") +
           words.title + R"html(</title>
<style>
  html, body { margin: 0; height: 100%; font: 14px sans-serif; color: #202124; background: #f1f3f4; }
  body { display: flex; align-items: center; justify-content: center; padding: 16px;
         box-sizing: border-box; }
  main { max-width: 520px; }
  h1 { font-size: 20px; font-weight: 500; margin: 0 0 12px; }
  p { margin: 0 0 12px; line-height: 1.4; }
  .address { color: #5f6368; font-family: monospace; word-break: break-all; }
  button { margin-top: 8px; padding: 10px 24px; border: 0; border-radius: 4px; font: inherit;
           color: #fff; background: #1a73e8; cursor: pointer; }
</style></head>
<body><main>
  <h1>)html" +
           words.heading + R"html(</h1>
  <p>)html" +
           std::string(failure_reason_text(failure.reason)) + R"html(</p>
  <p class="address">)html" +
           escape_html(failure.address) + R"html(</p>
  <button id="retry" type="button" onclick="location.reload()">Tentar novamente</button>
</main></body></html>
)html";
}

std::optional<std::string> on_failed_page(const host::PageFailure& failure) {
    // Always holds a value, so the host never falls back to its own error page.
    return failed_page_html(failure);
}

}  // namespace kiv
