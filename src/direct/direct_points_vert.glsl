in REAL4 cne0;
out REAL4 cne1;
#ifdef DE
in REAL4 zdz0;
out REAL4 zdz1;
#else
in REAL2 zdz0;
out REAL2 zdz1;
#endif
void main() {
  cne1 = cne0;
  zdz1 = zdz0;
}
