// The least an IRC client must do with the benchmark's stream: read it as the client does (at most
// 8192 bytes a read), cut it into lines, find each line's command and answer PING. What the client
// takes beyond this is the cost of its own work. Usage: parse_loop PORT (on 127.0.0.1).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr size_t readSize = 8192;

bool sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

std::string_view nextWord(std::string_view& rest)
{
    const size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return word;
}

// Answers what the benchmark's server expects of a client; every other line is only cut.
bool handleLine(int socket, std::string_view line)
{
    std::string_view rest = line;
    if (rest.starts_with(':'))
        nextWord(rest);
    const std::string_view command = nextWord(rest);
    if (command == "PING")
        return sendAll(socket, "PONG " + std::string(rest) + "\r\n");
    if (command == "001")
        return sendAll(socket, "JOIN #bench\r\n");
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: parse_loop PORT\n");
        return 2;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("parse_loop: connect");
        return 1;
    }
    if (!sendAll(socket, "USER parse 0 * :parse loop\r\nNICK parse\r\n"))
        return 1;

    std::string pending;
    char buffer[readSize];
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        pending.append(buffer, size_t(received));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (!handleLine(socket, line))
                return 1;
        }
        pending.erase(0, start);
    }
    ::close(socket);
    return 0;
}
