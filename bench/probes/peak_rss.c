/*
 * Runs a program and reports its peak resident set, CPU time and wall time. The
 * kernel's peak counts the process from its fork on, so it is measured from this
 * small launcher, not from the benchmark's Python (whose pages the child would carry
 * until it execs). The program's output goes to /dev/null.
 *     peak_rss PROGRAM [ARGUMENT...]
 * Prints "peak_rss_kib N", "cpu_ns N" and "wall_ns N"; exits with the program's status.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long ns(struct timeval t) {
    return (long long)t.tv_sec * 1000000000LL + (long long)t.tv_usec * 1000LL;
}

int main(int argc, char** argv) {
    struct timespec start, end;
    struct rusage usage;
    int status = 0;
    pid_t child;
    if (argc < 2) {
        fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        perror("peak_rss");
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("peak_rss_kib %ld\ncpu_ns %lld\nwall_ns %lld\n", usage.ru_maxrss,
           ns(usage.ru_utime) + ns(usage.ru_stime),
           (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
