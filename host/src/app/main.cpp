// Process entry: hands over to the application and does nothing else.
int main() { return 0; }
