// The shell's own error wording, which pages and standard error show to Portuguese-speaking
// users; every module takes its texts from here so the words stay the same everywhere.
#pragma once

#include <expected>
#include <string>

namespace kiv {

inline constexpr char MAIN_WINDOW_NOT_FOUND[] = "janela principal não encontrada";
inline constexpr char TAB_NOT_FOUND[] = "aba não encontrada";
inline constexpr char NO_ACTIVE_TAB[] = "nenhuma aba ativa";
inline constexpr char ACTIVE_TAB_NOT_FOUND[] = "aba ativa não encontrada";
inline constexpr char WEBVIEW_NOT_FOUND[] = "webview não encontrada";
inline constexpr char INVALID_URL_PREFIX[] = "URL inválida: ";
inline constexpr char INVALID_HOME_URL_PREFIX[] = "home_url inválida: ";
inline constexpr char APP_STATE_UNAVAILABLE[] = "estado do app indisponível";
inline constexpr char DEFAULT_ICON_NOT_FOUND[] = "ícone padrão não encontrado";
inline constexpr char APP_ADDRESS_IN_TAB[] = "as páginas do próprio aplicativo não abrem em abas";
inline constexpr char UNREADABLE_ADDRESS[] = "endereço ilegível";
inline constexpr char CHROME_LEAVES_APP[] =
    "a barra de abas só mostra as páginas do próprio aplicativo";
inline constexpr char SCHEME_NOT_ALLOWED_PREFIX[] = "esquema não permitido: ";
inline constexpr char NEW_TAB_LIMIT_REACHED[] = "limite de uma aba nova por segundo atingido";
inline constexpr char DOWNLOAD_LIMIT_REACHED[] =
    "limite de um download sem clique a cada 10 segundos atingido";

// A new tab that could not be recorded, so it was never created.
inline std::unexpected<std::string> create_tab_failed() {
    return std::unexpected(std::string("falha ao criar aba"));
}

// What the user is told of a download that went ahead: the notification's summary (these words
// and the file's name) and, for a failure, its body.
inline constexpr char DOWNLOAD_FINISHED_PREFIX[] = "Download concluído: ";
inline constexpr char DOWNLOAD_FAILED_PREFIX[] = "Falha no download: ";
inline constexpr char DOWNLOAD_NETWORK_FAILED[] = "A conexão falhou antes do fim do download.";
inline constexpr char DOWNLOAD_INCOMPLETE[] = "O servidor enviou o arquivo incompleto.";
inline constexpr char DOWNLOAD_NOT_WRITTEN[] =
    "Não foi possível gravar o arquivo na pasta de downloads.";
inline constexpr char DOWNLOAD_INTERRUPTED[] = "O download foi interrompido.";

}  // namespace kiv
