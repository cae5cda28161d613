// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options/cli_options.h"

#include "copies/copy_limits.h"
#include "ftp/connection_modes.h"
#include "ftp/encryption.h"
#include "ftp/ftp_url.h"
#include "ftp/trusted_certificates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string_view>

const char* const kCliUsage =
    "usage: tessaline-ftp [OPTIONS] [ftp://[USER@]HOST[:PORT][/DIR/]] COMMAND [ARGUMENTS]\n"
    "       tessaline-ftp [OPTIONS] get ftp://[USER@]HOST[:PORT]/[DIR/]FILE [LOCAL]\n"
    "  ftp://[USER@]HOST[:PORT][/DIR/]\n"
    "                         in place of --host, --user and --cwd: %-escapes are decoded, DIR is relative\n"
    "                         to the login directory (ftp://HOST//DIR/ is absolute), IPv6 as [ADDRESS];\n"
    "                         ftps:// is implicit TLS (--tls implicit), port 990 unless the URL names one;\n"
    "                         sftp:// is SFTP over SSH (--protocol sftp), port 22 unless the URL names one\n"
    "  --protocol ftp|sftp    what to speak (default: ftp, or the URL's scheme); SFTP logs in with the\n"
    "                         SSH agent, ~/.ssh keys and ~/.ssh/config, then the password\n"
    "  --trust-host-key SHA256:FINGERPRINT\n"
    "                         SFTP: accept this host key for this run although ~/.ssh/known_hosts does\n"
    "                         not hold it (a changed key is never accepted)\n"
    "  --site NAME            connect with a stored site profile (its host, login, initial directory and\n"
    "                         protocol); --group NAME picks among sites of the same name\n"
    "  --host HOST[:PORT]     connect to this host, with --user NAME (default: the login ~/.netrc names\n"
    "                         for the host, else \"anonymous\")\n"
    "                         (with --site, --user overrides the profile's)\n"
    "  --password-file FILE   the password is the first line of FILE (keep it private: chmod 600 FILE)\n"
    "  --password TEXT        the password on the command line: unsafe, see below\n"
    "  --cwd DIR              after login, change into DIR (in place of the profile's initial directory)\n"
    "  --mode A|I|F           transfer mode for this run (default: the \"Transfer Mode\" setting)\n"
    "  --passive, --active    data connections in passive or active mode for this run (default: the\n"
    "                         \"Passive Mode\" setting, automatic: passive behind a router)\n"
    "  --tls auto|require|implicit|off\n"
    "                         encryption for this run (default: the site's choice, else auto): TLS if\n"
    "                         the server offers it, TLS or nothing, TLS from the start (port 990 unless\n"
    "                         HOST names one), plain text only\n"
    "  --trust-certificate SHA256:FINGERPRINT\n"
    "                         accept this server certificate although the system does not trust it (the\n"
    "                         64 hex digits, colons optional); certificates trusted in the desktop program\n"
    "                         are accepted as well\n"
    "  --firewall STYLE       0 to 4: use the proxy firewall in that login style for this run, with\n"
    "                         --firewall-host HOST[:PORT], --firewall-user NAME, --firewall-password TEXT\n"
    "                         (defaults: the settings)\n"
    "  --no-firewall          ignore the firewall settings for this run\n"
    "  --parallel N           getdir and putdir spread the files over N connections, 1 to 10 (default:\n"
    "                         the \"Connections\" setting, 4)\n"
    "  --retries N            try a file N more times, 0 to 10, after a failure that may pass (a broken\n"
    "                         connection, a time-out, 421, 425, 426), going on from what came through\n"
    "                         (default: the \"Retries\" setting, 3)\n"
    "  --continue             get goes on from the partial file a failed get left, and keeps it when it\n"
    "                         fails again (without it a failed get leaves nothing)\n"
    "  --no-keep-times        copied files get the time of the copy (default: the \"Keep modification\n"
    "                         times\" setting: a copy keeps the time of the file it copies)\n"
    "  -q, --quiet            do not print the session log (a failure still prints one line saying why)\n"
    "  -h, --help             show this text\n"
    "  --version              show the version\n"
    "commands: syst | mkdir NAME | rmdir NAME | rm NAME | rename OLD NEW | chmod MODE NAME\n"
    "          ls | get REMOTE [LOCAL] | put LOCAL [REMOTE] | getdir REMOTE [LOCAL] | putdir LOCAL [REMOTE]\n"
    "  get and getdir write into the current directory under the remote name, or into LOCAL: a\n"
    "  directory (LOCAL/ or an existing one) takes the remote name inside it.\n"
    "exit status: 0 done, 1 failed otherwise, 2 usage error, 3 the host name could not be resolved,\n"
    "  4 could not connect, 5 login refused, 6 the server refused the file or directory (missing,\n"
    "  no permission: its 55x replies), 7 a local file could not be read or written, 8 timed out,\n"
    "  128+N ended by signal N (130 for SIGINT). Every failure ends with one line on standard error,\n"
    "  \"tessaline-ftp: REASON\", also with -q.\n"
    "passwords: every user of this machine can read a command line in the process list. --password,\n"
    "  --firewall-password and a password in the URL (ftp://USER:PASSWORD@HOST) are blanked there once\n"
    "  read, but show until then and stay in the shell's history. Safer: --password-file; ~/.netrc\n"
    "  (\"machine HOST login USER password PASSWORD\", used only when private: chmod 600 ~/.netrc);\n"
    "  or the prompt, without echo, when standard input is a terminal. The first that gives one is used:\n"
    "  --password, the URL's or the site profile's (or the desktop's keyring, where the desktop program\n"
    "  saved it), --password-file, ~/.netrc, the prompt. Anonymous logins without a password send the\n"
    "  e-mail address of the settings, else \"tessaline-ftp@\".\n";

namespace {

struct CommandShape {
    const char* name;
    std::size_t fewest;
    std::size_t most;
};

constexpr std::array<CommandShape, 11> kCommands = {{
    {"syst", 0, 0},
    {"mkdir", 1, 1},
    {"rmdir", 1, 1},
    {"rm", 1, 1},
    {"rename", 2, 2},
    {"chmod", 2, 2},
    {"ls", 0, 0},
    {"get", 1, 2},
    {"put", 1, 2},
    {"getdir", 1, 2},
    {"putdir", 1, 2},
}};

// An option as a usage error shows it: usage errors end up in logs others keep, and the value of
// a "--NAME=VALUE" (no form we take: "--password=TEXT") or a URL in it may hold a password.
std::string OptionShown(const std::string& option)
{
    const std::size_t equals = option.find('=');
    return equals == std::string::npos ? WithoutUrlPassword(option) : option.substr(0, equals + 1) + "...";
}

constexpr std::array<std::string_view, 18> kValueOptions = {
    "--site",     "--group",          "--parallel",      "--retries",
    "--host",     "--user",           "--password",      "--password-file",
    "--cwd",      "--mode",           "--tls",           "--trust-certificate",
    "--firewall", "--firewall-host",  "--firewall-user", "--firewall-password",
    "--protocol", "--trust-host-key",
};

// An SSH host key's fingerprint as OpenSSH prints it: "SHA256:" and 43 characters of unpadded base64.
bool IsHostKeyFingerprint(std::string_view text)
{
    constexpr std::string_view kPrefix = "SHA256:";
    constexpr std::size_t kBase64Length = 43;
    if (!text.starts_with(kPrefix) || text.size() != kPrefix.size() + kBase64Length)
        return false;
    return std::all_of(text.begin() + kPrefix.size(), text.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

// A whole number from `fewest` to `most`, written in decimal digits only.
std::optional<int> CountOption(const std::string& text, int fewest, int most)
{
    if (text.empty() || text.size() > 2
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int count = std::stoi(text);
    return count >= fewest && count <= most ? std::optional(count) : std::nullopt;
}

// Stores the value of one of kValueOptions; the text of a usage error when it is not one it takes.
std::optional<std::string> TakeValue(CliOptions& options, const std::string& option, const std::string& text)
{
    if (option == "--site") {
        options.site = text;
    } else if (option == "--group") {
        options.group = text;
    } else if (option == "--host") {
        options.host = text;
    } else if (option == "--user") {
        options.user = text;
    } else if (option == "--password") {
        options.password = text;
    } else if (option == "--password-file") {
        options.passwordFile = text;
    } else if (option == "--cwd") {
        options.cwd = text;
    } else if (option == "--mode") {
        if (text != "A" && text != "I" && text != "F")
            return "--mode takes A, I or F";
        options.mode = text[0];
    } else if (option == "--tls") {
        static const std::pair<const char*, int> kChoices[] = {
            {"auto", kTlsIfAvailable}, {"require", kTlsRequired}, {"implicit", kTlsImplicit}, {"off", kPlainOnly}};
        const auto* choice = std::find_if(std::begin(kChoices), std::end(kChoices),
                                          [&](const auto& entry) { return text == entry.first; });
        if (choice == std::end(kChoices))
            return "--tls takes auto, require, implicit or off";
        options.encryption = choice->second;
    } else if (option == "--trust-certificate") {
        const std::optional<std::string> fingerprint = NormalisedFingerprint(text);
        if (!fingerprint)
            return "--trust-certificate takes SHA256: and the 64 hex digits of the fingerprint";
        options.trustedFingerprint = *fingerprint;
    } else if (option == "--protocol") {
        if (text != "ftp" && text != "sftp")
            return "--protocol takes ftp or sftp";
        options.protocol = text == "ftp" ? CliProtocol::Ftp : CliProtocol::Sftp;
    } else if (option == "--trust-host-key") {
        if (!IsHostKeyFingerprint(text))
            return "--trust-host-key takes SHA256: and the 43 characters ssh-keygen -l shows";
        options.trustedHostKey = text;
    } else if (option == "--firewall") {
        if (text.size() != 1 || text[0] < '0' || text[0] - '0' > kLastFirewallStyle)
            return "--firewall takes a style from 0 to 4";
        options.firewallStyle = text[0] - '0';
    } else if (option == "--parallel") {
        options.parallel = CountOption(text, 1, kMostConnections);
        if (!options.parallel)
            return "--parallel takes a number from 1 to 10";
    } else if (option == "--retries") {
        options.retries = CountOption(text, 0, kMostRetries);
        if (!options.retries)
            return "--retries takes a number from 0 to 10";
    } else if (option == "--firewall-host") {
        options.firewallHost = text;
    } else if (option == "--firewall-user") {
        options.firewallUser = text;
    } else {
        options.firewallPassword = text;
    }
    return std::nullopt;
}

}  // namespace

std::variant<CliOptions, std::string> ParseCliOptions(const std::vector<std::string>& args)
{
    CliOptions options;
    std::size_t i = 0;
    // The value of the option at args[i]; nullptr when it is missing.
    const auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    std::optional<FtpUrl> url;
    const auto takeUrl = [&](std::size_t argument) -> std::optional<std::string> {
        if (url)
            return "give one URL only";
        auto parsed = ParseFtpUrl(args[argument]);
        if (const auto* error = std::get_if<std::string>(&parsed))
            return *error;
        url = std::get<FtpUrl>(std::move(parsed));
        if (const auto password = UrlPasswordSpan(args[argument]))
            options.secrets.push_back({argument, *password});
        return std::nullopt;
    };
    const auto isUrl = [](const std::string& text) { return IsFtpUrl(text) || IsSftpUrl(text); };
    for (; i < args.size() && (args[i].starts_with("-") || isUrl(args[i])); ++i) {
        const std::string& option = args[i];
        if (isUrl(option)) {
            if (auto error = takeUrl(i))
                return *error;
            continue;
        }
        if (option == "-q" || option == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (option == "-h" || option == "--help" || option == "--version") {
            (option == "--version" ? options.version : options.help) = true;
            return options;
        }
        if (option == "--no-firewall") {
            options.noFirewall = true;
            continue;
        }
        if (option == "--continue") {
            options.continueDownload = true;
            continue;
        }
        if (option == "--no-keep-times") {
            options.noKeepTimes = true;
            continue;
        }
        if (option == "--passive" || option == "--active") {
            if (options.passiveMode)
                return "--passive and --active exclude each other";
            options.passiveMode = option == "--passive" ? kPassiveMode : kActiveMode;
            continue;
        }
        if (std::find(kValueOptions.begin(), kValueOptions.end(), option) == kValueOptions.end())
            return "unknown option " + OptionShown(option);
        const std::string* text = value();
        if (!text)
            return "option " + OptionShown(option) + " needs a value";
        if (option == "--password" || option == "--firewall-password")
            options.secrets.push_back({i, {0, text->size()}});
        if (auto error = TakeValue(options, option, *text))
            return *error;
    }
    if (i == args.size())
        return url || !options.host.empty() || !options.site.empty() ? "no command given"
                                                                     : "give either an ftp:// URL, --host or --site";
    options.command = args[i];
    options.arguments.assign(args.begin() + static_cast<long>(i) + 1, args.end());

    // "get URL [LOCAL]", and "URL get" for a URL that names a file: the URL's last part is the
    // remote file, the rest its directory.
    bool urlNamesFile = false;
    if (options.command == "get" && !options.arguments.empty() && isUrl(options.arguments.front())) {
        if (auto error = takeUrl(i + 1))
            return *error;
        if (url->namesDirectory)
            return "the URL " + WithoutUrlPassword(options.arguments.front()) + " names no file to get";
        options.arguments.erase(options.arguments.begin());
        urlNamesFile = true;
    } else if (url && options.command == "get" && options.arguments.empty() && !url->namesDirectory) {
        urlNamesFile = true;
    }
    if (url) {
        if (!options.host.empty() || !options.site.empty())
            return "an ftp:// URL takes the place of --host and --site";
        if ((url->user && options.user) || (!url->directory.empty() && !options.cwd.empty()))
            return "give the user and the directory either in the URL or as options";
        if (url->implicitTls && options.encryption.value_or(kTlsImplicit) != kTlsImplicit)
            return "an ftps:// URL means --tls implicit";
        const CliProtocol scheme = url->sftp ? CliProtocol::Sftp : CliProtocol::Ftp;
        if (options.protocol.value_or(scheme) != scheme)
            return url->sftp ? "an sftp:// URL means --protocol sftp" : "an ftp:// URL means --protocol ftp";
        options.protocol = scheme;
        options.host = url->host;
        if (url->user)
            options.user = url->user;
        std::string directory = url->directory;
        if (urlNamesFile) {
            const std::size_t slash = directory.rfind('/');
            const std::string file = slash == std::string::npos ? directory : directory.substr(slash + 1);
            directory = slash == std::string::npos ? std::string() : directory.substr(0, slash == 0 ? 1 : slash);
            options.arguments.insert(options.arguments.begin(), file);
        }
        if (!directory.empty())
            options.cwd = directory;
        options.urlPassword = url->password;
        if (url->implicitTls)
            options.encryption = kTlsImplicit;
    }
    if (options.protocol == CliProtocol::Sftp && options.encryption)
        return "--tls goes with FTP; SFTP is always encrypted";
    if (options.noFirewall && options.firewallStyle)
        return "--firewall and --no-firewall exclude each other";
    if (options.host.empty() == options.site.empty())
        return "give either an ftp:// URL, --host or --site";
    if (!options.group.empty() && options.site.empty())
        return "--group goes with --site";
    if (options.continueDownload && options.command != "get")
        return "--continue goes with get";
    for (const CommandShape& shape : kCommands) {
        if (options.command == shape.name) {
            const std::size_t count = options.arguments.size();
            if (count < shape.fewest || count > shape.most)
                return "wrong number of arguments for " + options.command;
            return options;
        }
    }
    return "unknown command " + WithoutUrlPassword(options.command);
}
