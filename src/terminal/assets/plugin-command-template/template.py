class HelloCommand:
    def __init__(self):
        self.name = "hello"
        self.description = "Prints hello from a plugin"

    def execute(self, session, args):
        session.print_output("Hello World from a Plugin!")


def register(registry):
    registry.register(HelloCommand())
