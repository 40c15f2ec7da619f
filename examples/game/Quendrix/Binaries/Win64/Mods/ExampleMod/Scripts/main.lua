print("Hello from ExampleMod")
