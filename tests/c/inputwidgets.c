/* The input widgets from C: a child on a pseudo-terminal starts a context and creates and
 * destroys each widget (and lets the context's stop destroy a second set); the parent is
 * its terminal and answers the start-up query that ends interrogation. Returns the number
 * of failed checks. */
#define _DEFAULT_SOURCE
#include <glyphane/glyphane.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

static int cb_tablet(gxtablet* t, bool drawfromtop) {
  (void)drawfromtop;
  gxplane* p = gxtablet_plane(t);
  return p ? 1 : 0;
}

static int cb_tree(gxplane* n, void* curry, int distance) {
  (void)curry;
  (void)distance;
  return n ? gxplane_resize_simple(n, 1, gxplane_dim_x(n)) : 0;
}

static gxplane* child(gxplane* parent, unsigned rows, unsigned cols) {
  gxplane_options o;
  memset(&o, 0, sizeof(o));
  o.rows = rows;
  o.cols = cols;
  return gxplane_create(parent, &o);
}

/* One of each widget on the standard plane; destroyed directly when destroy is true. */
static int widgets(glyphane* gx, bool destroy) {
  int failed = 0;
  gxplane* stdn = glyphane_stdplane(gx);
  gxreel* reel = gxreel_create(child(stdn, 10, 20), NULL);
  failed += reel == NULL;
  failed += gxreel_add(reel, NULL, NULL, cb_tablet, NULL) == NULL;

  gxmenu_item items[] = {{"Quit", {'q', 0, 0, false, false, true, GXTYPE_UNKNOWN, 0, 0}}};
  gxmenu_section secs[] = {
      {"File", 1, items, {0, 0, 0, false, false, false, GXTYPE_UNKNOWN, 0, 0}}};
  gxmenu_options mo;
  memset(&mo, 0, sizeof(mo));
  mo.sections = secs;
  mo.sectioncount = 1;
  gxmenu* menu = gxmenu_create(stdn, &mo);
  failed += menu == NULL || gxmenu_unroll(menu, 0) != 0;

  gxselector_item sitems[] = {{"one", "the first"}, {"two", NULL}, {NULL, NULL}};
  gxselector_options so;
  memset(&so, 0, sizeof(so));
  so.items = sitems;
  so.title = "pick";
  gxselector* sel = gxselector_create(child(stdn, 1, 1), &so);
  failed += sel == NULL || strcmp(gxselector_nextitem(sel), "two") != 0;

  gxmselector_item mitems[] = {{"a", "b", true}, {NULL, NULL, false}};
  gxmultiselector_options mso;
  memset(&mso, 0, sizeof(mso));
  mso.items = mitems;
  gxmultiselector* ms = gxmultiselector_create(child(stdn, 1, 1), &mso);
  failed += ms == NULL;

  gxreader* reader = gxreader_create(child(stdn, 1, 10), NULL);
  failed += reader == NULL || gxreader_write_egc(reader, "x") != 0;

  gxtree_item titems[] = {{(void*)1, NULL, 0}, {(void*)2, NULL, 0}};
  gxtree_options to;
  memset(&to, 0, sizeof(to));
  to.items = titems;
  to.count = 2;
  to.gxtreecb = cb_tree;
  gxtree* tree = gxtree_create(child(stdn, 5, 10), &to);
  failed += tree == NULL || gxtree_next(tree) != (void*)2;

  failed += glyphane_render(gx) != 0;
  gxtree_destroy(tree); /* the tree is not its plane's widget: always destroyed directly */
  if (destroy) {
    gxreel_destroy(reel);
    gxmenu_destroy(menu);
    char* picked = NULL;
    gxselector_destroy(sel, &picked);
    failed += picked == NULL || strcmp(picked, "two") != 0;
    free(picked);
    gxmultiselector_destroy(ms);
    char* text = NULL;
    gxreader_destroy(reader, &text);
    failed += text == NULL || strcmp(text, "x") != 0;
    free(text);
  }
  return failed;
}

static int run_child(void) {
  glyphane_options opts;
  memset(&opts, 0, sizeof(opts));
  opts.flags = GXOPTION_SUPPRESS_BANNER;
  glyphane* gx = glyphane_core_init(&opts, NULL);
  if (gx == NULL) {
    return 100;
  }
  int failed = widgets(gx, true);
  failed += widgets(gx, false); /* these go with the context */
  failed += glyphane_stop(gx) != 0;
  return failed;
}

int main(void) {
  int failed = 0;
  /* Refusals that need no terminal. */
  failed += gxreel_create(NULL, NULL) != NULL;
  failed += gxmenu_create(NULL, NULL) != NULL;
  failed += gxselector_create(NULL, NULL) != NULL;
  failed += gxreader_create(NULL, NULL) != NULL;
  failed += gxtree_create(NULL, NULL) != NULL;
  gxreel_destroy(NULL);
  gxmenu_destroy(NULL);
  gxselector_destroy(NULL, NULL);
  gxmultiselector_destroy(NULL);
  gxreader_destroy(NULL, NULL);
  gxtree_destroy(NULL);

  struct winsize ws = {24, 80, 0, 0};
  int master = -1;
  const pid_t pid = forkpty(&master, NULL, NULL, &ws);
  if (pid < 0) {
    return 1;
  }
  if (pid == 0) {
    _exit(run_child());
  }
  /* The terminal: answer each primary device attributes query, drop everything else. */
  char buf[4096];
  size_t held = 0;
  for (int rounds = 0; rounds < 2000; ++rounds) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0) {
      const ssize_t r = read(master, buf + held, sizeof(buf) - held - 1);
      if (r <= 0) { /* the child closed the terminal: it has ended or is ending */
        int status = 0;
        close(master);
        if (waitpid(pid, &status, 0) != pid) {
          return failed + 1;
        }
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (failed) {
          fprintf(stderr, "child status %d\n", status);
        }
        return failed;
      }
      held += (size_t)r;
      buf[held] = '\0';
      for (char* q = strstr(buf, "\x1b[c"); q != NULL; q = strstr(q + 3, "\x1b[c")) {
        if (write(master, "\x1b[?62c", 6) != 6) {
          break;
        }
      }
      /* Keep the last bytes, in case a query was split across reads. */
      if (held > 2) {
        memmove(buf, buf + held - 2, 2);
        held = 2;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      close(master);
      failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      if (failed) {
        fprintf(stderr, "child status %d\n", status);
      }
      return failed;
    }
  }
  kill(pid, SIGKILL);
  (void)waitpid(pid, NULL, 0);
  return failed + 1;
}
