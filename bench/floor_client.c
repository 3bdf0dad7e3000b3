/* The Windows floor of one mail check: a bare Winsock client, blocking,
 * reply by reply, with nothing of the plug-in's engine. Run in the same Wine
 * prefix as the plug-in, it shows what any Windows program pays here for the
 * same dialogue, so a benchmark can tell Wine's cost from ours.
 *
 *   floor_client.exe pop3|imap HOST PORT USER PASSWORD [CHECKS]
 *
 * POP3: greeting, USER, PASS, STAT, QUIT. IMAP: greeting, LOGIN, STATUS
 * "INBOX" (MESSAGES UNSEEN), LOGOUT, with the plug-in's tags and quoting.
 * With CHECKS, it makes that many checks, each when a line arrives on its
 * standard input, and writes "done N" (or "failed N") after each: a
 * benchmark can then start each check when it chooses and take it apart from
 * the program's start; each such check is marked before and after by a
 * request for an event of a name nobody made (see mark_check). Without, one check at once. Exit 0 when every reply
 * was positive. */
#include <winsock2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ws2tcpip.h>

#define REPLY_LIMIT 4096

struct reader {
    SOCKET s;
    char buf[REPLY_LIMIT];
    int have;
};

/* One line into `line` (without its end); 0 when the connection broke or
 * the line was too long. */
static int read_line(struct reader* r, char* line, int size) {
    for (;;) {
        char* end = memchr(r->buf, '\n', (size_t)r->have);
        if (end != NULL) {
            int length = (int)(end - r->buf);
            int kept = length > 0 && r->buf[length - 1] == '\r' ? length - 1 : length;
            if (kept >= size) return 0;
            memcpy(line, r->buf, (size_t)kept);
            line[kept] = '\0';
            r->have -= length + 1;
            memmove(r->buf, end + 1, (size_t)r->have);
            return 1;
        }
        if (r->have == REPLY_LIMIT) return 0;
        int got = recv(r->s, r->buf + r->have, REPLY_LIMIT - r->have, 0);
        if (got <= 0) return 0;
        r->have += got;
    }
}

static int send_text(SOCKET s, const char* text) {
    int length = (int)strlen(text);
    while (length > 0) {
        int sent = send(s, text, length, 0);
        if (sent <= 0) return 0;
        text += sent;
        length -= sent;
    }
    return 1;
}

static int pop3_check(struct reader* r, const char* user, const char* password) {
    char line[REPLY_LIMIT];
    char command[600];
    if (!read_line(r, line, sizeof line) || strncmp(line, "+OK", 3) != 0) return 0;
    const char* steps[3] = {"USER %s\r\n", "PASS %s\r\n", "STAT\r\n"};
    const char* values[3] = {user, password, ""};
    for (int i = 0; i < 3; ++i) {
        snprintf(command, sizeof command, steps[i], values[i]);
        if (!send_text(r->s, command) || !read_line(r, line, sizeof line) || strncmp(line, "+OK", 3) != 0) return 0;
    }
    if (!send_text(r->s, "QUIT\r\n") || !read_line(r, line, sizeof line)) return 0;
    return strncmp(line, "+OK", 3) == 0;
}

/* Lines until the one tagged `tag`; 1 when it says OK. */
static int imap_answer(struct reader* r, const char* tag) {
    char line[REPLY_LIMIT];
    size_t length = strlen(tag);
    for (;;) {
        if (!read_line(r, line, sizeof line)) return 0;
        if (strncmp(line, tag, length) == 0 && line[length] == ' ') return strncmp(line + length + 1, "OK", 2) == 0;
    }
}

static int imap_check(struct reader* r, const char* user, const char* password) {
    char line[REPLY_LIMIT];
    char command[600];
    if (!read_line(r, line, sizeof line) || strncmp(line, "* OK", 4) != 0) return 0;
    snprintf(command, sizeof command, "v1 LOGIN \"%s\" \"%s\"\r\n", user, password);
    if (!send_text(r->s, command) || !imap_answer(r, "v1")) return 0;
    if (!send_text(r->s, "v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n") || !imap_answer(r, "v2")) return 0;
    return send_text(r->s, "v3 LOGOUT\r\n") && imap_answer(r, "v3");
}

static int one_check(const struct sockaddr_in* to, int imap, const char* user, const char* password) {
    struct reader* r = calloc(1, sizeof *r);
    if (r == NULL) return 0;
    r->s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int ok = 0;
    if (r->s != INVALID_SOCKET) {
        if (connect(r->s, (const struct sockaddr*)to, sizeof *to) == 0)
            ok = imap ? imap_check(r, user, password) : pop3_check(r, user, password);
        closesocket(r->s);
    }
    free(r);
    return ok;
}

/* Opens an event that does not exist: one call into the Wine server. */
static void mark_check(void) {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "velmora-floor-check-mark");
    if (event != NULL) CloseHandle(event);
}

int main(int argc, char** argv) {
    if (argc < 6 || (strcmp(argv[1], "pop3") != 0 && strcmp(argv[1], "imap") != 0)) {
        fprintf(stderr, "usage: floor_client.exe pop3|imap HOST PORT USER PASSWORD [CHECKS]\n");
        return 2;
    }
    if (strlen(argv[4]) > 256 || strlen(argv[5]) > 256) {
        fprintf(stderr, "user name or password too long\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        fprintf(stderr, "WSAStartup failed\n");
        return 1;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((unsigned short)atoi(argv[3]));
    if (inet_pton(AF_INET, argv[2], &to.sin_addr) != 1) {
        fprintf(stderr, "not an IPv4 address: %s\n", argv[2]);
        return 2;
    }
    const int imap = strcmp(argv[1], "imap") == 0;
    int failures = 0;
    if (argc < 7) {
        failures = !one_check(&to, imap, argv[4], argv[5]);
    } else {
        const int checks = atoi(argv[6]);
        char go[64];
        for (int i = 1; i <= checks && fgets(go, sizeof go, stdin) != NULL; ++i) {
            /* Marks in a Wine server trace: the one request this program
             * makes only here, so a count of the check's requests can leave
             * out the reading of standard input and the answer. */
            mark_check();
            const int ok = one_check(&to, imap, argv[4], argv[5]);
            mark_check();
            failures += !ok;
            printf("%s %d\n", ok ? "done" : "failed", i);
            fflush(stdout);
        }
    }
    WSACleanup();
    return failures == 0 ? 0 : 1;
}
