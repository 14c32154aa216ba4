/* xinject: relative pointer movement through XTest, precisely counted.
 *
 * The end-to-end tests drive the real program under Wine with this tool and
 * compare what the program reported with what was injected, so the tool
 * says exactly what it sent: one summary line per command on stdout and,
 * with -l, every single move in a log file.
 *
 *   xinject [-D display] [-l logfile] [-x rangex] [-y rangey] [-A] command...
 *
 * Commands, any number of them, run in order:
 *   move DX DY              one relative move
 *   steady N DX DY RATE     N moves, RATE of them per second
 *   flood N DX DY           N moves with no pause between them
 *   pause MS                wait MS milliseconds
 *   script FILE             read commands from FILE, one per line ("-" for stdin)
 *   where                   print the pointer's position and the screen size
 *   probe                   measure whether X's pointer acceleration alters
 *                           XTest relative motion, with it on and off (moves
 *                           the pointer unlogged: not while a program watches)
 *
 * The program under test only sees movement while the pointer is over the
 * Wine desktop, and the pointer stops at the screen's edges while the raw
 * counts go on, so every axis walks back and forth inside a box around the
 * screen's centre (half-widths -x and -y, 290 and 170 pixels by default):
 * a step that would leave the box reverses that axis first. DX and DY are
 * the step sizes; their signs give each command's first direction. A single
 * move is sent as given and is the caller's to keep inside. The two axes
 * turn at different points, so the walk's positions rarely repeat, which
 * lets a reader match running sums of reported counts against the log.
 *
 * Pointer acceleration in the X server would make the pointer move farther
 * than the counts sent. Xvfb 21.1 leaves XTest relative motion alone even
 * at its default of 2/1 above 4 pixels (`probe` measures it), but other
 * servers need not, so before its first move the tool sets acceleration to
 * 1/1 (-A leaves it as it is). Commands that move nothing change nothing.
 * The last line compares the pointer's real displacement (XQueryPointer)
 * with the sum of the moves sent, so a difference cannot go unnoticed.
 *
 * Exit code: 0 when everything was sent and the pointer moved by exactly
 * the sum sent, 3 when the pointer ended elsewhere, 2 on a usage error,
 * 1 when X or XTest is unavailable.
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  long pos;   /* offset from the box's centre, in pixels */
  int dir;    /* +1 or -1 */
  long range; /* half-width of the box */
} Axis;

typedef struct {
  long events;
  long long sum_dx, sum_dy;
  long long abs_dx, abs_dy;
} Tally;

static Display* display;
static FILE* event_log;
static Axis axis_x, axis_y;
static Tally total;
static int keep_acceleration;

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void SleepUntil(struct timespec* when) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, when, NULL) == EINTR) {
  }
}

static void AddNanoseconds(struct timespec* t, long long ns) {
  long long total_ns = (long long)t->tv_nsec + ns;
  t->tv_sec += (time_t)(total_ns / 1000000000LL);
  t->tv_nsec = (long)(total_ns % 1000000000LL);
}

static void QueryPointer(int* x, int* y) {
  Window root, child;
  int wx, wy;
  unsigned int mask;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &wx, &wy, &mask);
}

/* The next step on one axis: reverse first if the step would leave the box. */
static long Step(Axis* a, long size) {
  long magnitude = size < 0 ? -size : size;
  if (magnitude == 0) return 0;
  long next = a->pos + a->dir * magnitude;
  if (next > a->range || next < -a->range) a->dir = -a->dir;
  a->pos += a->dir * magnitude;
  return a->dir * magnitude;
}

static void SetAcceleration(int numerator, int denominator, int threshold) {
  XChangePointerControl(display, True, True, numerator, denominator, threshold);
  XSync(display, False);
}

/* Before the first move: acceleration off, and the walk's start. The box is
 * centred on the screen and the walk starts from wherever the pointer is;
 * the pointer is brought to the centre first if it is outside the box.
 * Commands that do not move the pointer leave the display as it was. */
static int walk_started, start_x, start_y;

static void StartWalk(void) {
  if (walk_started) return;
  walk_started = 1;
  if (!keep_acceleration) SetAcceleration(1, 1, 1);
  int screen_w = DisplayWidth(display, DefaultScreen(display));
  int screen_h = DisplayHeight(display, DefaultScreen(display));
  XSync(display, False);
  QueryPointer(&start_x, &start_y);
  if (abs(start_x - screen_w / 2) > axis_x.range || abs(start_y - screen_h / 2) > axis_y.range) {
    fprintf(stderr, "xinject: pointer at %d,%d is outside the box; warping it to the centre\n",
            start_x, start_y);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, screen_w / 2, screen_h / 2);
    XSync(display, False);
    QueryPointer(&start_x, &start_y);
  }
  axis_x.pos = start_x - screen_w / 2;
  axis_y.pos = start_y - screen_h / 2;
}

static void SendMove(long dx, long dy, Tally* t) {
  XTestFakeRelativeMotionEvent(display, (int)dx, (int)dy, CurrentTime);
  if (event_log) fprintf(event_log, "%ld %ld\n", dx, dy);
  t->events++;
  t->sum_dx += dx;
  t->sum_dy += dy;
  t->abs_dx += dx < 0 ? -dx : dx;
  t->abs_dy += dy < 0 ? -dy : dy;
}

static void Merge(const Tally* t) {
  total.events += t->events;
  total.sum_dx += t->sum_dx;
  total.sum_dy += t->sum_dy;
  total.abs_dx += t->abs_dx;
  total.abs_dy += t->abs_dy;
}

static void Report(const char* what, const Tally* t, double seconds) {
  printf("%s events=%ld sum_dx=%lld sum_dy=%lld abs_dx=%lld abs_dy=%lld seconds=%.3f rate=%.0f\n",
         what, t->events, t->sum_dx, t->sum_dy, t->abs_dx, t->abs_dy, seconds,
         seconds > 0 ? (double)t->events / seconds : 0.0);
  fflush(stdout);
}

/* Each command starts out in the direction of its step's sign. */
static void Orient(Axis* a, long size) {
  if (size != 0) a->dir = size < 0 ? -1 : 1;
}

static void Steady(long n, long dx, long dy, double rate) {
  Tally t = {0};
  StartWalk();
  Orient(&axis_x, dx);
  Orient(&axis_y, dy);
  long long period_ns = (long long)(1e9 / rate);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  double start = Now();
  for (long i = 0; i < n; ++i) {
    SendMove(Step(&axis_x, dx), Step(&axis_y, dy), &t);
    XFlush(display);
    AddNanoseconds(&next, period_ns);
    SleepUntil(&next);
  }
  XSync(display, False);
  Merge(&t);
  Report("steady", &t, Now() - start);
}

static void Flood(long n, long dx, long dy) {
  Tally t = {0};
  StartWalk();
  Orient(&axis_x, dx);
  Orient(&axis_y, dy);
  double start = Now();
  /* Xlib sends its buffer whenever it fills; nothing waits in between. */
  for (long i = 0; i < n; ++i) SendMove(Step(&axis_x, dx), Step(&axis_y, dy), &t);
  XSync(display, False);
  Merge(&t);
  Report("flood", &t, Now() - start);
}

static void Move(long dx, long dy) {
  Tally t = {0};
  StartWalk();
  /* A single move is sent as given; it still counts towards the box. */
  axis_x.pos += dx;
  axis_y.pos += dy;
  SendMove(dx, dy, &t);
  XSync(display, False);
  Merge(&t);
  Report("move", &t, 0.0);
}

static void Pause(long ms) {
  struct timespec when;
  clock_gettime(CLOCK_MONOTONIC, &when);
  AddNanoseconds(&when, (long long)ms * 1000000LL);
  SleepUntil(&when);
  printf("pause ms=%ld\n", ms);
  fflush(stdout);
}

static void Where(void) {
  int x, y;
  QueryPointer(&x, &y);
  printf("where pointer=%d,%d screen=%dx%d\n", x, y, DisplayWidth(display, DefaultScreen(display)),
         DisplayHeight(display, DefaultScreen(display)));
  fflush(stdout);
}

/* Sends 40 moves of 5 pixels to the right as fast as possible from the
 * screen's centre and measures how far the pointer really went: 200 without
 * acceleration, at most 400 with the server's default, never at an edge. */
static long ProbeOnce(void) {
  int x0, y0, x1, y1;
  Window root = DefaultRootWindow(display);
  XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) / 2,
               DisplayHeight(display, DefaultScreen(display)) / 2);
  XSync(display, False);
  QueryPointer(&x0, &y0);
  /* One move per millisecond: X's acceleration depends on the pointer's
   * speed, measured between events, so a burst in one instant hides it. */
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = 0; i < 40; ++i) {
    XTestFakeRelativeMotionEvent(display, 5, 0, CurrentTime);
    XFlush(display);
    AddNanoseconds(&next, 1000000LL);
    SleepUntil(&next);
  }
  XSync(display, False);
  QueryPointer(&x1, &y1);
  return (long)(x1 - x0);
}

/* Moves and warps the pointer without logging or counting it: run it where
 * no program is watching the pointer. The pointer ends where it started. */
static void Probe(void) {
  int num, den, thr, x, y;
  QueryPointer(&x, &y);
  XGetPointerControl(display, &num, &den, &thr);
  printf("probe server-setting accel=%d/%d threshold=%d\n", num, den, thr);
  SetAcceleration(2, 1, 4);
  long with_accel = ProbeOnce();
  printf("probe accel=2/1 threshold=4 injected=200 pointer_moved=%ld\n", with_accel);
  SetAcceleration(1, 1, 1);
  long without = ProbeOnce();
  printf("probe accel=1/1 injected=200 pointer_moved=%ld\n", without);
  if (keep_acceleration) SetAcceleration(num, den, thr);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
  fflush(stdout);
}

static int RunCommands(int argc, char** argv);

static int RunScript(const char* path) {
  FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "r");
  if (!f) {
    fprintf(stderr, "xinject: cannot open %s\n", path);
    return 2;
  }
  char line[512];
  int rc = 0;
  while (rc == 0 && fgets(line, sizeof line, f)) {
    char* words[16];
    int count = 0;
    for (char* w = strtok(line, " \t\r\n"); w && count < 16; w = strtok(NULL, " \t\r\n"))
      words[count++] = w;
    if (count == 0 || words[0][0] == '#') continue;
    rc = RunCommands(count, words);
  }
  if (f != stdin) fclose(f);
  return rc;
}

static int ParseLong(const char* text, long* value) {
  char* end;
  errno = 0;
  *value = strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

static int Usage(void) {
  fprintf(stderr,
          "usage: xinject [-D display] [-l logfile] [-x rangex] [-y rangey] [-A] command...\n"
          "  move DX DY | steady N DX DY RATE | flood N DX DY | pause MS | script FILE | where |"
          " probe\n");
  return 2;
}

static int RunCommands(int argc, char** argv) {
  int i = 0;
  while (i < argc) {
    const char* c = argv[i];
    long v[4];
    int need = strcmp(c, "move") == 0     ? 2
               : strcmp(c, "steady") == 0 ? 4
               : strcmp(c, "flood") == 0  ? 3
               : strcmp(c, "pause") == 0  ? 1
               : strcmp(c, "script") == 0 ? 1
               : strcmp(c, "probe") == 0  ? 0
               : strcmp(c, "where") == 0  ? 0
                                          : -1;
    if (need < 0 || i + need >= argc) return Usage();
    if (strcmp(c, "script") == 0) {
      int rc = RunScript(argv[i + 1]);
      if (rc != 0) return rc;
      i += 2;
      continue;
    }
    for (int k = 0; k < need; ++k)
      if (!ParseLong(argv[i + 1 + k], &v[k])) return Usage();
    if (strcmp(c, "move") == 0) {
      Move(v[0], v[1]);
    } else if (strcmp(c, "steady") == 0) {
      if (v[0] < 0 || v[3] <= 0) return Usage();
      Steady(v[0], v[1], v[2], (double)v[3]);
    } else if (strcmp(c, "flood") == 0) {
      if (v[0] < 0) return Usage();
      Flood(v[0], v[1], v[2]);
    } else if (strcmp(c, "pause") == 0) {
      Pause(v[0]);
    } else if (strcmp(c, "where") == 0) {
      Where();
    } else {
      Probe();
    }
    i += 1 + need;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* display_name = NULL;
  const char* log_path = NULL;
  /* No multiple of the usual step sizes, so that a walk of a round number
   * of moves seldom ends where it began. */
  axis_x.range = 290;
  axis_y.range = 170;
  axis_x.dir = axis_y.dir = 1;

  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const char* o = argv[i];
    long value;
    if (strcmp(o, "-A") == 0) {
      keep_acceleration = 1;
    } else if (i + 1 < argc && strcmp(o, "-D") == 0) {
      display_name = argv[++i];
    } else if (i + 1 < argc && strcmp(o, "-l") == 0) {
      log_path = argv[++i];
    } else if (i + 1 < argc && (strcmp(o, "-x") == 0 || strcmp(o, "-y") == 0) &&
               ParseLong(argv[i + 1], &value) && value > 0) {
      (o[1] == 'x' ? &axis_x : &axis_y)->range = value;
      ++i;
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();

  display = XOpenDisplay(display_name);
  if (!display) {
    fprintf(stderr, "xinject: cannot open display %s\n", display_name ? display_name : "(DISPLAY)");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "xinject: the X server has no XTest extension\n");
    return 1;
  }
  if (log_path) {
    event_log = fopen(log_path, "w");
    if (!event_log) {
      fprintf(stderr, "xinject: cannot write %s\n", log_path);
      return 2;
    }
  }

  double start = Now();
  int rc = RunCommands(argc - i, argv + i);
  double seconds = Now() - start;

  XSync(display, False);
  int x1, y1;
  QueryPointer(&x1, &y1);
  if (event_log) fclose(event_log);
  if (rc != 0) return rc;
  int num, den, thr;
  XGetPointerControl(display, &num, &den, &thr);
  Report("total", &total, seconds);
  XCloseDisplay(display);
  if (!walk_started) return 0;
  printf("pointer from=%d,%d to=%d,%d moved=%d,%d accel=%d/%d threshold=%d\n", start_x, start_y, x1,
         y1, x1 - start_x, y1 - start_y, num, den, thr);
  if ((long long)(x1 - start_x) != total.sum_dx || (long long)(y1 - start_y) != total.sum_dy) {
    fprintf(stderr, "xinject: the pointer moved %d,%d but %lld,%lld was sent\n", x1 - start_x,
            y1 - start_y, total.sum_dx, total.sum_dy);
    return 3;
  }
  return 0;
}
