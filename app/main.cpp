#include "app/Application.h"
int main(int argc, char** argv) { return quillform::RunApplication(argc, argv) == 1 ? 0 : 1; }
